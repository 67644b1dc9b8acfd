#include "http/curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

#include "common/shared_library.hpp"

namespace quillora::http {
namespace {

const CurlLibrary* open_curl() {
    // The name the library's package installs it under (its ABI's soname), as the link would ask.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static CurlLibrary curl;
    const bool complete = bind_function(library, "curl_easy_init", curl.easy_init) &&
                          bind_function(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                          bind_function(library, "curl_easy_reset", curl.easy_reset) &&
                          bind_function(library, "curl_easy_setopt", curl.easy_setopt) &&
                          bind_function(library, "curl_easy_perform", curl.easy_perform) &&
                          bind_function(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                          bind_function(library, "curl_easy_strerror", curl.easy_strerror) &&
                          bind_function(library, "curl_slist_append", curl.slist_append) &&
                          bind_function(library, "curl_slist_free_all", curl.slist_free_all);
    CURLcode (*global_init)(long) = nullptr;
    if (!complete || !bind_function(library, "curl_global_init", global_init) ||
        global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        // Kept open: nothing of it is called, and closing a library that may have started threads
        // or registered handlers is the riskier choice.
        return nullptr;
    }
    return &curl;
}

}  // namespace

const CurlLibrary* curl_library() {
    static std::once_flag opened;
    static const CurlLibrary* curl = nullptr;
    std::call_once(opened, [] { curl = open_curl(); });
    return curl;
}

}  // namespace quillora::http
