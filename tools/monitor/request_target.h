// Which requests the page server takes at all: no request path ever reaches
// the file system, but a path that tries to leave its folder or hides a
// slash is refused outright, whatever it would have matched.
#pragma once
#include <string>

// The path part of a request target ("/events?x" gives "/events"), or "" when
// the target is refused: not starting with "/", a "." or ".." segment (also
// percent-encoded), an encoded slash or backslash, a backslash, a NUL or
// another control character, or a malformed percent escape.
std::string AcceptedPath(const std::string& target);
