#include "page_headers.h"

// Scripts, styles and the feed come only from this server; nothing else is
// loaded, framed or submitted anywhere, and nothing is kept.
const PageHeader PageHeaders[] = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
    {"X-Frame-Options", "DENY"},
    {"Cache-Control", "no-store"},
};
const size_t PageHeaderCount = sizeof PageHeaders / sizeof PageHeaders[0];
