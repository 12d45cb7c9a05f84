#pragma once

// A request as the dispatcher's handlers see it, made from the parts a
// browser sends, over the web server's own request object.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/http/kov_http_adapters.h"
#include "platform/http/http_message.h"
#include "server/web/web_request.h"

namespace kov::dispatch::request_fixture {

struct TRequestFixture {
  platform::HttpRequestData data;
  std::unique_ptr<server::TKovWebRequest> web;
  std::shared_ptr<IKovHttpRequest> request;
  server::TKovWebReply reply;
  std::shared_ptr<IKovHttpResponse> response;

  // target: path and query; form: a url-encoded body (POST when given).
  explicit TRequestFixture(const std::string& target, const std::string& form = "",
                           const std::string& cookie = "", int32_t port = 8080) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!cookie.empty()) headers.push_back({"Cookie", cookie});
    Init(form.empty() ? "GET" : "POST", target, form, headers, port);
  }
  // Any method, with extra headers: TRequestFixture({"PUT"}, target, form,
  // headers). The method is a type of its own so that this constructor is
  // never taken for the one above.
  struct TMethod {
    std::string name;
  };
  TRequestFixture(const TMethod& method, const std::string& target, const std::string& form = "",
                  const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    Init(method.name, target, form, headers, 8080);
  }

 private:
  void Init(const std::string& method, const std::string& target, const std::string& form,
            const std::vector<std::pair<std::string, std::string>>& headers, int32_t port) {
    data.method = method;
    data.target = target;
    const size_t q = target.find('?');
    data.path = target.substr(0, q);
    data.query = q == std::string::npos ? std::string() : target.substr(q + 1);
    data.body = form;
    data.serverPort = static_cast<uint16_t>(port);
    if (!form.empty())
      data.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    for (const auto& [name, value] : headers) data.headers.push_back({name, value});
    web = std::make_unique<server::TKovWebRequest>(data);
    request = MakeKovHttpRequest(*web);
    response = MakeKovHttpResponse(reply);
  }
};

}  // namespace kov::dispatch::request_fixture
