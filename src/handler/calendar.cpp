#include "handler/calendar.h"

#include "base/text.h"

namespace handler {
namespace {

constexpr size_t kLineOctets = 75;

}  // namespace

std::string EscapeCalendarText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ';':
        out += "\\;";
        break;
      case ',':
        out += "\\,";
        break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

void AppendContentLine(std::string& out, std::string_view line) {
  // The first line holds 75 octets; each folded one a blank and 74 more.
  size_t room = kLineOctets;
  while (line.size() > room) {
    size_t cut = base::Utf8CutPoint(line, room, room);
    // A line of nothing but continuation bytes (no UTF-8) has no boundary to cut at; it is
    // cut at its room rather than not at all.
    if (cut == 0) cut = room;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    room = kLineOctets - 1;
  }
  out.append(line);
  out += "\r\n";
}

std::string CalendarFeed(std::span<const CalendarEvent> events, std::string_view stamp) {
  std::string out;
  for (std::string_view line : {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Velumo//Reminders//EN",
                                "CALSCALE:GREGORIAN", "X-WR-CALNAME:Velumo"}) {
    AppendContentLine(out, line);
  }
  const std::string stamp_text(stamp);
  for (const CalendarEvent& event : events) {
    AppendContentLine(out, "BEGIN:VEVENT");
    AppendContentLine(out, "UID:" + event.uid);
    AppendContentLine(out, "DTSTAMP:" + stamp_text);
    AppendContentLine(out, "DTSTART;VALUE=DATE:" + event.start);
    AppendContentLine(out, "DTEND;VALUE=DATE:" + event.end);
    AppendContentLine(out, "SUMMARY:" + EscapeCalendarText(event.summary));
    AppendContentLine(out, "DESCRIPTION:" + EscapeCalendarText(event.description));
    AppendContentLine(out, "END:VEVENT");
  }
  AppendContentLine(out, "END:VCALENDAR");
  return out;
}

}  // namespace handler
