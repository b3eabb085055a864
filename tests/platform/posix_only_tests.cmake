# What a test needs of POSIX alone (fork and exec, FIFOs, symbolic links, process limits, file
# modes, the POSIX bodies of SeekFile and ListDirectory, printf's and strtod_l's number text) lives
# in files named *_posix_test.cpp, which the Windows build leaves out; the rest of every test file
# runs in both builds. A test file may also guard a POSIX-only TEST as a whole.
set(VB_POSIX_ONLY_TEST_PATTERN ".*_posix_test\\.cpp$")
