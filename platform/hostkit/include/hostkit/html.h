// The page a host's screen is shown on in a browser: one self-contained document (its style and,
// when served, its script inside it), the host's screen as the element #screen, and, for a host
// that speaks, the captions of what was spoken in a polite live region #captions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit {

// text for HTML content or a quoted attribute value: & < > " ' as references, control characters
// made visible as support::visible() does.
std::string html_escape(std::string_view text);

struct Caption {
    double seconds = 0; // on the host's clock
    std::string text;
    std::string audio {}; // the address of its sound on the served page, or empty
};

// <li> of one caption, as the page lists it and the server sends it.
std::string caption_html(const Caption& caption);

struct HtmlPage {
    std::string title;
    std::string screen; // the #screen element, made by the host's writer
    bool speaks = false; // a captions region, with captions
    std::vector<Caption> captions;
    bool live = false; // served: the script that follows the host and sends clicks as steps
    bool sound = false; // served with sound: a "Sound" toggle, and captions played while it is on
    std::string language = "en"; // <html lang>
    // The number of the first caption, as the list shows it, and, served, how many the page lists at
    // most (0: all): as many as the host keeps.
    std::size_t first_caption = 1;
    std::size_t kept_captions = 0;
};

std::string html_document(const HtmlPage& page);

} // namespace hostkit
