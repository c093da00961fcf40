#pragma once
// A plain HTTP client over libcurl for tests and benchmarks of the push endpoint: one
// request per call, on loopback only. Header-only, so that benchmarks use it as well.
#include <curl/curl.h>

#include <string>
#include <vector>

namespace kvl::test {

struct THttpReply {
    long Status = 0; // 0 when the transfer failed
    std::string Body;
    std::string Headers;
    std::string Error;
};

struct THttpRequest {
    std::string Method = "GET"; // GET, POST or HEAD
    std::string Url;
    std::string Body;           // sent form-encoded with POST
    bool Chunked = false;       // POST without a length, in chunks
    long TimeoutMs = 20000;
    std::vector<std::string> Headers; // "Name: value", sent as they stand
    bool PathAsIs = false;            // "/../" and "/./" sent, not squashed by the client
};

class THttpClient {
public:
    THttpClient() : m_curl(curl_easy_init()) {}
    ~THttpClient() { curl_easy_cleanup(m_curl); }
    THttpClient(const THttpClient &) = delete;
    THttpClient &operator=(const THttpClient &) = delete;

    // The connection is kept between calls of one client, as an agent's would be.
    THttpReply Send(const THttpRequest &request)
    {
        THttpReply reply;
        CURL *curl = m_curl;
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, request.Url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.TimeoutMs);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.Body);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Append);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.Headers);
        curl_slist *headers = nullptr;
        ReadState read{request.Body, 0};
        if (request.Method == "HEAD") {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else if (request.Method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
            // No wait for "100 Continue" before a larger body: agents send theirs at once.
            headers = curl_slist_append(headers, "Expect:");
            if (request.Chunked) {
                headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
                curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Read);
                curl_easy_setopt(curl, CURLOPT_READDATA, &read);
            } else {
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body.data());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.Body.size()));
            }
        }
        for (const std::string &header : request.Headers)
            headers = curl_slist_append(headers, header.c_str());
        if (request.PathAsIs)
            curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
        if (headers)
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        const CURLcode code = curl_easy_perform(curl);
        if (code == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.Status);
        else
            reply.Error = curl_easy_strerror(code);
        curl_slist_free_all(headers);
        return reply;
    }

    // "%XX" for every byte but letters, digits and "-._~".
    static std::string Encode(const std::string &text)
    {
        static const char hex[] = "0123456789ABCDEF";
        std::string out;
        for (const unsigned char c : text) {
            if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += char(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }

private:
    struct ReadState {
        const std::string &Body;
        size_t Offset;
    };
    static size_t Append(char *data, size_t size, size_t count, void *target)
    {
        static_cast<std::string *>(target)->append(data, size * count);
        return size * count;
    }
    // Small pieces, so that a chunked body really comes in several chunks.
    static size_t Read(char *buffer, size_t size, size_t count, void *source)
    {
        auto *state = static_cast<ReadState *>(source);
        const size_t n = std::min({size * count, state->Body.size() - state->Offset, size_t(16384)});
        std::copy_n(state->Body.data() + state->Offset, n, buffer);
        state->Offset += n;
        return n;
    }

    CURL *m_curl;
};

} // namespace kvl::test
