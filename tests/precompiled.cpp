// The object the tests' precompiled headers are made for; it holds nothing of its own.
