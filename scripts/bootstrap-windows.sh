# The Windows part of scripts/bootstrap (sourced by it for --windows): what
# the cross build for 64-bit Windows needs beside the Linux build's own.
# Uses bootstrap's $top, $deps, log, as_root and system_mirror.

windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev
  wine wine64
  make nsis
)
# The posix flavour: std::thread and std::mutex need winpthreads.
windows_cxx=x86_64-w64-mingw32-g++-posix
windows_toolchain=$top/cmake/mingw-w64.cmake
windows_jobs=${MDREADER_JOBS:-$(nproc)}

# Where the slow builds live: outside the clone, so a fresh clone (CI's
# included) finds them. XDG_CACHE_HOME counts only when it is absolute.
windows_cache_root() {
  if [ -n "${MDREADER_CACHE_DIR:-}" ]; then
    printf '%s\n' "$MDREADER_CACHE_DIR"
  elif [[ "${XDG_CACHE_HOME:-}" == /* ]]; then
    printf '%s\n' "$XDG_CACHE_HOME/mdreader-deps"
  elif [[ "${HOME:-}" == /* ]]; then
    printf '%s\n' "$HOME/.cache/mdreader-deps"
  else
    log "neither MDREADER_CACHE_DIR, XDG_CACHE_HOME nor HOME names an absolute folder for the cross Qt"
    exit 1
  fi
}

# GoogleTest from Debian's source in /usr/src/googletest, for Windows.
build_windows_gtest() {
  local prefix=$1 stamp
  stamp=$(printf '%s\n%s\n' "$(dpkg-query -W -f='${Version}' googletest)" \
            "$("$windows_cxx" --version | head -n1)")
  if [ -f "$prefix/.complete" ] && [ "$(cat "$prefix/.complete")" = "$stamp" ]; then
    log "GoogleTest for Windows already built in $prefix"
    return
  fi
  local work="$deps/build-gtest-mingw"
  rm -rf "$work" "$prefix"
  cmake -S /usr/src/googletest -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF >"$deps/gtest-mingw.log" 2>&1 \
    && cmake --build "$work" -j"$windows_jobs" >>"$deps/gtest-mingw.log" 2>&1 \
    && cmake --install "$work" >>"$deps/gtest-mingw.log" 2>&1 \
    || { tail -n 30 "$deps/gtest-mingw.log" >&2; log "GoogleTest for Windows did not build"; exit 1; }
  rm -rf "$work"
  printf '%s\n' "$stamp" >"$prefix/.complete"
  log "GoogleTest for Windows built in $prefix"
}

# The configure line of the cross Qt. Static and release: one .exe, no Qt
# DLLs beside it. -no-feature-tabletevent because Debian's +dfsg source drops
# src/3rdparty/wintab, which the windows plugin's tablet support includes.
windows_qt_configure=(
  -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
  -opensource -confirm-license
  -release -static -static-runtime
  -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu -no-openssl -no-fontconfig
  -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-freetype
  -no-sql-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql
  -no-feature-tabletevent
)

# The source the system's own Qt was built from: the cross Qt is the same
# release, and the key is known without asking a mirror.
windows_qt_version() {
  dpkg-query -W -f='${source:Version}' qtbase5-dev
}

# The folder the cross Qt of this version and configure line is installed in.
windows_qt_prefix() {
  local key
  key=$(printf '%s\n' "$(windows_qt_version)" "${windows_qt_configure[*]}" \
          "$(x86_64-w64-mingw32-g++-posix --version | head -n1)" | sha256sum | cut -c1-12)
  printf '%s/qt5-mingw-%s-%s\n' "$(windows_cache_root)" "$(windows_qt_version)" "$key"
}

# Debian's qtbase source package of that version, through a private apt
# configuration made of the system's own sources turned into deb-src ones.
fetch_windows_qt_source() {
  local src=$1 version=$2 apt="$1/apt"
  if compgen -G "$src/qtbase-opensource-src_${version#*:}.dsc" >/dev/null; then
    return
  fi
  mkdir -p "$apt/etc/apt.conf.d" "$apt/etc/preferences.d" "$apt/etc/sources.list.d" \
           "$apt/lists/partial" "$apt/cache/archives/partial"
  rm -f "$apt/etc/sources.list.d"/*
  : >"$apt/etc/sources.list"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/etc/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb[[:space:]]/deb-src /p' "$f" >>"$apt/etc/sources.list"
  done
  cat >"$apt/apt.conf" <<CONF
Dir::Etc "$apt/etc";
Dir::Etc::sourcelist "$apt/etc/sources.list";
Dir::Etc::sourceparts "$apt/etc/sources.list.d";
Dir::Etc::parts "$apt/etc/apt.conf.d";
Dir::Etc::preferencesparts "$apt/etc/preferences.d";
Dir::Etc::trustedparts "/etc/apt/trusted.gpg.d";
Dir::State "$apt";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
APT::Sandbox::User "root";
CONF
  log "fetching Debian's qtbase-opensource-src $version"
  local fetchlog="$src/fetch.log"
  APT_CONFIG="$apt/apt.conf" apt-get update -qq >"$fetchlog" 2>&1 \
    || { cat "$fetchlog" >&2; log "apt-get update failed"; exit 1; }
  # apt checks every file against the signed Sources index it just read.
  (cd "$src" && APT_CONFIG="$apt/apt.conf" apt-get source --download-only -qq \
     "qtbase-opensource-src=$version") >>"$fetchlog" 2>&1 \
    || { cat "$fetchlog" >&2; log "could not download qtbase-opensource-src $version"; exit 1; }
}

build_windows_qt() {
  local prefix version cache
  cache=$(windows_cache_root)
  prefix=$(windows_qt_prefix)
  version=$(windows_qt_version)
  mkdir -p "$cache"
  # Two bootstraps at once (two clones) build it once.
  exec 9>"$cache/.lock"
  flock 9
  if [ -f "$prefix/.complete" ]; then
    log "Qt $version for Windows already built in $prefix"
    ln -sfn "$prefix" "$deps/mingw/qt"
    exec 9>&-
    return
  fi
  local src="$cache/src" work
  mkdir -p "$src"
  fetch_windows_qt_source "$src" "$version"
  work=$(mktemp -d "$cache/qt-build.XXXXXX")
  log "building Qt $version for Windows in $work ($windows_jobs jobs, minutes)"
  local t0=$SECONDS
  dpkg-source --no-check -x "$(ls "$src"/qtbase-opensource-src_"${version#*:}".dsc)" "$work/source" \
    >"$work/unpack.log" 2>&1 || { cat "$work/unpack.log" >&2; log "could not unpack the qtbase source"; exit 1; }
  rm -rf "$prefix" && mkdir -p "$work/build"
  (cd "$work/build" && "$work/source/configure" -prefix "$prefix" "${windows_qt_configure[@]}") \
    >"$work/configure.log" 2>&1 \
    || { tail -n 40 "$work/configure.log" >&2; log "Qt's configure failed (log: $work/configure.log)"; exit 1; }
  make -C "$work/build" -j"$windows_jobs" >"$work/make.log" 2>&1 \
    || { tail -n 40 "$work/make.log" >&2; log "Qt did not build (log: $work/make.log)"; exit 1; }
  make -C "$work/build" install >"$work/install.log" 2>&1 \
    || { tail -n 40 "$work/install.log" >&2; log "Qt did not install (log: $work/install.log)"; exit 1; }
  printf '%s\n%s\n' "$version" "${windows_qt_configure[*]}" >"$prefix/.complete"
  rm -rf "$work"
  mkdir -p "$deps/mingw"
  ln -sfn "$prefix" "$deps/mingw/qt"
  exec 9>&-
  log "Qt $version for Windows built in $prefix in $(( SECONDS - t0 )) s"
}
