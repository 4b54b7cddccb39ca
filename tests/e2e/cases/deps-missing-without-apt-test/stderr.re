^deps.sh: these Debian packages are missing and there is no apt-get to install them: cmake ninja-build g\+\+ .*kanjidic clang-format-14 freepwing .*curl\n$
