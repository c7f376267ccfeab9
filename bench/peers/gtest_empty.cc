// An empty GoogleTest suite: no tests, main from gtest_main.
