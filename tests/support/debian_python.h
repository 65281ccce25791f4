#pragma once
// The Python that the tests hand their output to. Its modules (the CSV
// reader, and whatever Debian packages add) belong to Debian's own
// interpreter; the python3 first on PATH may be another one without them.

namespace sw::testing_support {

inline constexpr const char* kDebianPython = "/usr/bin/python3";

}  // namespace sw::testing_support
