# Test files left out of the Windows build, each for what it needs of POSIX. The Windows bodies of
# the file and number functions have their own table in platform/windows_bodies_test.cpp.
set(VB_POSIX_ONLY_TESTS
  core/files_test.cpp          # the POSIX bodies: SeekFile, ListDirectory, modes, links, rlimits
  core/number_text_test.cpp    # the POSIX bodies: printf's %g, C locales, strtod_l
  core/rpp_test.cpp            # open_memstream
  interchange/container_test.cpp  # runs Info-ZIP and Python to write archives (fork, exec)
  import/devices_test.cpp      # a FIFO among the plug-in state files (mkfifo)
  import/audio_test.cpp        # planted symbolic links, TMPDIR set with setenv
  interchange/audio_probe_test.cpp  # the export tests' support (mkdtemp, fork) and a FIFO
  import/output_digest_test.cpp  # digests of the lines as the POSIX number text writes them
)
