#pragma once

// A POST over HTTPS by a client of the test's own (libcurl), which trusts
// the test authority and closes its connection after the answer: what a
// bare or hostile tunnel client sends, beside the portal's communicator.

#include <curl/curl.h>

#include <string>

#include "support/test_pki.h"

namespace kov::appserver::datapath_test {

inline size_t CollectHttpsAnswer(char* data, size_t size, size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// The body of the answer; `answered` (when given) tells whether the
// exchange completed.
inline std::string PostOverHttps(const std::string& url, const std::string& body,
                                 bool* answered = nullptr) {
  std::string answer;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_CAINFO, test_support::TestPki::Get().CaFile().c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectHttpsAnswer);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  const CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
  if (answered != nullptr) *answered = rc == CURLE_OK;
  return answer;
}

}  // namespace kov::appserver::datapath_test
