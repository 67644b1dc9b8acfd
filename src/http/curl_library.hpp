#pragma once

// libcurl, opened the first time a transfer needs it rather than by the loader at start. The
// library brings about a dozen others (Kerberos, LDAP, SASL, SSH, RTMP, HTTP/2...) whose loading
// and relocation every start would otherwise wait for before its first frame, though most starts
// make no request until well after it.

#include <memory>
#include <string>

#include <curl/curl.h>

namespace quillora::http {

struct CurlLibrary {
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    void (*easy_reset)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

// The library, opened and globally initialised on the first call (from any thread); nullptr when
// it cannot be opened or lacks a function, for good: callers answer as for a transfer that could
// not start.
const CurlLibrary* curl_library();

// An easy handle of the opened library, cleaned up with its owner.
using CurlHandle = std::unique_ptr<CURL, void (*)(CURL*)>;
inline CurlHandle curl_handle(const CurlLibrary& curl) { return CurlHandle(curl.easy_init(), curl.easy_cleanup); }

// A list of header lines (or connect-to entries), freed with its owner.
struct CurlList {
    const CurlLibrary& curl;
    curl_slist* list = nullptr;
    explicit CurlList(const CurlLibrary& library) : curl(library) {}
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;
    ~CurlList() { curl.slist_free_all(list); }
    void add(const std::string& line) { list = curl.slist_append(list, line.c_str()); }
};

}  // namespace quillora::http
