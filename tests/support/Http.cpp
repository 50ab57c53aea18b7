#include "Http.h"

#include <bzlib.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <vector>

namespace valdmoor::test {
namespace {

size_t Append(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Keeps the value of the Content-Encoding header.
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
    const std::string line(data, size * count);
    const std::string name = "content-encoding:";
    if (line.size() > name.size() &&
        std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        std::string value = line.substr(name.size());
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r\n") + 1);
        *static_cast<std::string*>(user) = value;
    }
    return size * count;
}

HttpReply Perform(const std::string& url, const std::string* postBody, bool gzip = false) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    HttpReply reply;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &reply.contentEncoding);
    if (gzip) curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "gzip");
    if (postBody) {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(postBody->size()));
    }
    CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) {
        reply.error = curl_easy_strerror(rc);
        return reply;
    }
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    char* type = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type);
    if (type) reply.contentType = type;
    return reply;
}

}  // namespace

HttpReply HttpGet(const std::string& url) {
    return Perform(url, nullptr);
}

HttpReply HttpGetGzip(const std::string& url) {
    return Perform(url, nullptr, true);
}

HttpReply HttpPost(const std::string& url, const std::string& body) {
    return Perform(url, &body);
}

std::string BatchBody(const std::string& list) {
    std::vector<char> packed(list.size() + list.size() / 100 + 601);
    unsigned int length = static_cast<unsigned int>(packed.size());
    if (BZ2_bzBuffToBuffCompress(packed.data(), &length, const_cast<char*>(list.data()),
                                 static_cast<unsigned int>(list.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("BZ2_bzBuffToBuffCompress failed");
    char* escaped = curl_escape(packed.data(), static_cast<int>(length));
    std::string body = std::string("files=") + escaped;
    curl_free(escaped);
    return body;
}

}  // namespace valdmoor::test
