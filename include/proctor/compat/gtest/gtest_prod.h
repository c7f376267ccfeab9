#pragma once
// FRIEND_TEST, for production code that lets a test see its insides.
#define FRIEND_TEST(suite, name) friend class suite##_##name##_Test
