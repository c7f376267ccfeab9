// An empty Catch2 suite: no test cases, main from Catch2WithMain.
