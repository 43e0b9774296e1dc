// The precompiled headers of the libraries and the tests are built with this
// file; it has nothing of its own.
