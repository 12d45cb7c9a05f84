/*
 * Sends one e-mail over SMTP with libcurl and reports a failure as a logged reason and a false
 * result. The short SendEmail reads the [Email] settings and hands them to the long one, which
 * checks the addresses and the attachment, sets up a curl handle, builds the headers and MIME
 * parts and performs the transfer. The helpers before them make texts fit for headers, SMTP
 * commands and log lines. libcurl keeps only pointers to the recipient list, the header list and
 * the MIME tree, so these must outlive the transfer.
 */
#include "webctl/email/email_client.h"

#include <curl/curl.h>

#include <ctime>
#include <filesystem>
#include <memory>

#include "server/settings/server_globals.h"
#include "server/settings/settings_file.h"

namespace kov::webctl {
namespace {

// Takes three bytes at a time as a 24-bit number and writes it as four 6-bit digits: "Man" gives
// "TWFu". One or two bytes left over are padded with "=": "M" gives "TQ==" and "Ma" gives "TWE=".
// An empty input gives an empty text.
std::string SmtpBase64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], kDigits[n & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], '='};
  }
  return out;
}

// A header text as encoded words (RFC 2047, base64 of UTF-8), split so no
// encoded word is longer than 75 characters and no UTF-8 sequence is cut.
std::string EncodedWords(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    // 45 bytes become 60 base64 digits, and the 12 characters around them make a word of 72. The
    // loop below steps back while the next piece would begin with a continuation byte: with 44
    // ASCII letters and then a two-byte letter, len goes from 45 to 44 and that letter moves whole
    // to the next word.
    size_t len = std::min<size_t>(45, text.size() - at);
    while (at + len < text.size() && (static_cast<unsigned char>(text[at + len]) & 0xC0) == 0x80) --len;
    out += (out.empty() ? "" : "\r\n ") + std::string("=?UTF-8?B?") + SmtpBase64(text.substr(at, len)) + "?=";
    at += len;
  }
  return out;
}

// An address is one line with one "@" and no characters that would end a
// header or an SMTP command.
bool PlainAddress(const std::string& address) {
  if (address.empty() || address.find('@') == std::string::npos) return false;
  // SendEmail puts the address between angle brackets and passes it on as a C string, so a bracket
  // would close it early and a zero byte would cut it short.
  for (char c : address)
    if (c == '\r' || c == '\n' || c == '<' || c == '>' || c == ',' || c == ' ' || c == '\0') return false;
  return true;
}

std::string RfcDate() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  return text;
}

// This deleter and the two after it let the unique_ptrs in SendEmail free libcurl's objects on
// every return, early failures included.
struct CurlDone {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MimeDone {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct ListDone {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A text as it may stand in a log line: a control character (a line break
// above all, which would start a line of its own) as a \xNN escape.
std::string EmailLogText(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable; a line feed becomes \x0A.
    if (byte < 0x20 || byte == 0x7F)
      out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 15]);
    else
      out += c;
  }
  return out;
}

void LogEmailFailure(const std::string& text) {
  if (server::TKovServerGlobals* globals = server::ServerGlobals()) globals->LogError(text);
}

}  // namespace

// Each read passes the field's present value as the fallback, so a key missing from the file keeps
// the default of TEmailSettings.
TEmailSettings ReadEmailSettings() {
  TEmailSettings settings;
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  if (globals == nullptr) return settings;
  server::TSettingsFile ini(globals->GetGlobalFileName("KovaniGlobal.ini"), nullptr);
  settings.SmtpServer = ini.ReadString("Email", "SmtpServer", settings.SmtpServer);
  settings.SmtpPort = ini.ReadInteger("Email", "SmtpPort", settings.SmtpPort);
  settings.Sender = ini.ReadString("Email", "Sender", settings.Sender);
  settings.StartTLS = ini.ReadBool("Email", "StartTLS", settings.StartTLS);
  settings.CAFile = ini.ReadString("Email", "CAFile", settings.CAFile);
  settings.User = ini.ReadString("Email", "User", settings.User);
  settings.Password = ini.ReadString("Email", "Password", settings.Password);
  settings.TimeoutSeconds = ini.ReadInteger("Email", "TimeoutSeconds", settings.TimeoutSeconds);
  return settings;
}

bool TEmailClient::SendEmail(const std::string& recipient, const std::string& subject,
                             const std::string& body, const std::string& attachmentFile,
                             uint32_t /*logHandle*/) {
  return SendEmail(ReadEmailSettings(), recipient, subject, body, attachmentFile);
}

bool TEmailClient::SendEmail(const TEmailSettings& settings, const std::string& recipient,
                             const std::string& subject, const std::string& body,
                             const std::string& attachmentFile, std::string* error) {
  // The recipient and subject come from the user: escaped, they cannot
  // forge log lines.
  const std::string what = "The e-mail to \"" + EmailLogText(recipient) + "\" (subject \"" +
                           EmailLogText(subject) + "\") via " + settings.SmtpServer + ":" +
                           std::to_string(settings.SmtpPort);
  // Logs the escaped reason but hands the caller the raw one. It returns false so that a check can
  // end with a single return statement.
  auto fail = [&](const std::string& reason) {
    LogEmailFailure(what + " was not sent: " + EmailLogText(reason));
    if (error != nullptr) *error = reason;
    return false;
  };
  if (!PlainAddress(recipient)) return fail("the recipient is not an e-mail address");
  if (!PlainAddress(settings.Sender)) return fail("the sender of [Email] Sender is not an e-mail address");
  if (!attachmentFile.empty() && !std::filesystem::is_regular_file(attachmentFile))
    return fail("the attachment \"" + attachmentFile + "\" is not a file");

  // Declared before the lists and the MIME tree, so it is destroyed after them.
  std::unique_ptr<CURL, CurlDone> curl(curl_easy_init());
  if (!curl) return fail("libcurl cannot start");
  CURL* c = curl.get();
  const std::string url = "smtp://" + settings.SmtpServer + ":" + std::to_string(settings.SmtpPort);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(settings.TimeoutSeconds));
  if (settings.StartTLS) {
    // CURLUSESSL_ALL makes the transfer fail when the server offers no TLS; CURLUSESSL_TRY would
    // carry on in clear text.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!settings.CAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.CAFile.c_str());
  }
  if (!settings.User.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, settings.User.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings.Password.c_str());
  }
  const std::string from = "<" + settings.Sender + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  std::unique_ptr<curl_slist, ListDone> recipients(curl_slist_append(nullptr, ("<" + recipient + ">").c_str()));
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());

  std::unique_ptr<curl_slist, ListDone> headers;
  for (const std::string& line :
       {"Date: " + RfcDate(), "From: " + from, "To: <" + recipient + ">",
        "Subject: " + EncodedWords(subject)}) {
    // curl_slist_append returns null on failure and leaves the old list alone, so headers keeps it
    // until the check has passed. For a list that is not empty it returns the same head, so a
    // reset without the release would free the list just grown.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return fail("out of memory");
    headers.release();
    headers.reset(grown);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, MimeDone> mime(curl_mime_init(c));
  // With neither body nor attachment an empty text part is still added, so the message has a part.
  if (!body.empty() || attachmentFile.empty()) {
    curl_mimepart* text = curl_mime_addpart(mime.get());
    curl_mime_data(text, body.data(), body.size());
    curl_mime_type(text, "text/plain; charset=utf-8");
    curl_mime_encoder(text, "quoted-printable");
  }
  if (!attachmentFile.empty()) {
    curl_mimepart* file = curl_mime_addpart(mime.get());
    if (curl_mime_filedata(file, attachmentFile.c_str()) != CURLE_OK)
      return fail("the attachment \"" + attachmentFile + "\" cannot be read");
    curl_mime_type(file, "application/octet-stream");
    curl_mime_encoder(file, "base64");
  }
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  char message[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  const CURLcode done = curl_easy_perform(c);
  // message stays empty when libcurl has no detail to give; the general text for the code is used
  // then.
  if (done != CURLE_OK) return fail(message[0] != '\0' ? message : curl_easy_strerror(done));
  return true;
}

}  // namespace kov::webctl
