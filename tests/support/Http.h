#pragma once
// Plain HTTP requests for tests, through libcurl, on the calling thread. Only loopback addresses
// are meant to be used. The body is returned whatever the status code.

#include <string>

namespace valdmoor::test {

struct HttpReply {
    long status = 0;  // 0 when the transfer itself failed
    std::string body;
    std::string contentType;
    std::string contentEncoding;  // the Content-Encoding header; empty when there is none
    std::string error;            // libcurl's text when the transfer failed
};

HttpReply HttpGet(const std::string& url);
// GETs url with "Accept-Encoding: gzip"; a compressed body is returned decompressed, and
// contentEncoding tells how it came.
HttpReply HttpGetGzip(const std::string& url);
// POSTs body as a form (application/x-www-form-urlencoded), as the launcher does.
HttpReply HttpPost(const std::string& url, const std::string& body);

// "files=" + the percent-encoded bzip2 of list: the batch request body download.php reads.
std::string BatchBody(const std::string& list);

}  // namespace valdmoor::test
