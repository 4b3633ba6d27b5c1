# Puts the music font (Bravura, SMuFL) into the build tree's data folder, as scripts/deps
# does: from the npm package in the download cache that scripts/deps fills, fetched with
# npm pack when it is not there yet, and checked against its integrity hash.
#   cmake -DFONT_DIR=<share>/fonts/bravura -DCACHE_DIR=<cache> [-DNPM=<npm>] -P FetchMusicFont.cmake
# A font that cannot be had is a warning, not a failed build: the program then says where
# it looked and how to get the font.
set(package "@vexflow-fonts/bravura@1.0.2")
set(tarball "vexflow-fonts-bravura-1.0.2.tgz")
# sha512-n3KC5hpv1CEoZCbMJ43WeUq71cIIycOUlWe2RU5OOIIKrQ9V8n0KV8v/oX/MDHokTXvUyTo4vJ2dsoMyMBeg4w==
set(sha512 "9f7282e61a6fd421286426cc278dd6794abbd5c208c9c3949567b6454e4e38820aad0f55f27d0a57cbffa17fcc0c7a244d7bd4c93a38bc9d9db283323017a0e3")

if(EXISTS "${FONT_DIR}/bravura.otf" AND EXISTS "${FONT_DIR}/metadata.json")
  return()
endif()

set(archive "${CACHE_DIR}/${tarball}")
function(archive_ok out)
  set(${out} FALSE PARENT_SCOPE)
  if(EXISTS "${archive}")
    file(SHA512 "${archive}" digest)
    if(digest STREQUAL sha512)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

archive_ok(ok)
if(NOT ok AND NPM)
  file(MAKE_DIRECTORY "${CACHE_DIR}")
  file(REMOVE "${archive}")
  message(STATUS "Fetching the music font ${package} into ${CACHE_DIR}")
  execute_process(COMMAND "${NPM}" pack --silent "${package}" WORKING_DIRECTORY "${CACHE_DIR}"
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET TIMEOUT 300)
  archive_ok(ok)
endif()
if(NOT ok)
  if(EXISTS "${archive}")
    file(REMOVE "${archive}")
    set(why "${tarball} did not match its integrity hash and was removed")
  else()
    set(why "${archive} is missing and npm could not fetch it")
  endif()
  message(WARNING "Music font Bravura not installed into ${FONT_DIR}: ${why}. "
                  "Run scripts/deps, or put ${tarball} (npm pack ${package}) into ${CACHE_DIR} and build again.")
  return()
endif()

set(unpack "${FONT_DIR}.unpack")
file(REMOVE_RECURSE "${unpack}")
file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${unpack}"
     PATTERNS package/bravura.otf package/metadata.json package/LICENSE.txt)
file(MAKE_DIRECTORY "${FONT_DIR}")
# The font file goes last: its presence is what says the folder is complete.
foreach(name LICENSE.txt metadata.json bravura.otf)
  file(COPY_FILE "${unpack}/package/${name}" "${FONT_DIR}/${name}")
endforeach()
file(REMOVE_RECURSE "${unpack}")
message(STATUS "Music font Bravura installed into ${FONT_DIR}")
