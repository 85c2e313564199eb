// The version mark GetFileVersionString finds in this executable (Windows has the version resource,
// version.rc, instead).
extern "C" [[gnu::used]] const char kvx_file_version_mark[] =
    "\x01KVX-FILE-VERSION\x02" KVX_FILE_VERSION_TEXT;
