#pragma once

#include <optional>
#include <string>

#include "server/api_reply.h"
#include "server/host_policy.h"

namespace np {

struct TApiRequest;

// What a request shows of the token: none at all, a wrong one, or the right one.
enum class TTokenShown { kNone, kWrong, kRight };

// The token rule shared by requests and preview sockets: with a token set, a client shows it
// as "Authorization: Bearer …" or in the page's cookie.
TTokenShown ShownToken(const TApiRequest& request, const std::string& token);
bool CarriesToken(const TApiRequest& request, const std::string& token);
// A browser request made by a page of another site (its Origin is not the Host it asks).
bool FromOtherSite(const TApiRequest& request);

// Who may ask the show server anything, whatever carries the request: a Host that names this
// machine (421 otherwise, for every request), and for the API and the preview a request of
// no other site (403) that carries the token (401).
class TRequestPolicy {
  public:
    TRequestPolicy(THostPolicy hosts, std::string token);

    // The refusal of `request`, or nullopt to go on. `guarded`: the API or the preview, not
    // the page.
    std::optional<TApiReply> Refusal(const TApiRequest& request, bool guarded) const;
    // For a page request whose query has the right token (?token=…, from the printed URL):
    // the Set-Cookie value that keeps it, else empty.
    QByteArray TokenCookie(const TApiRequest& request) const;

  private:
    THostPolicy hosts_;
    std::string token_;
};

}  // namespace np
