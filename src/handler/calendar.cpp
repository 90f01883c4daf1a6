#include "handler/calendar.h"

#include "base/calendar.h"
#include "base/decimal.h"
#include "base/text.h"

namespace handler {
namespace {

constexpr size_t kLineOctets = 75;

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

std::string FigureText(double x) { return base::PlainDecimal(base::ShortestDigits(x)); }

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
      case '\t':
        out.push_back(c);
        break;
      default:
        if (!IsControl(c)) out.push_back(c);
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

CalendarEvent ReminderEvent(const model::ReminderView& view) {
  const model::Reminder& r = view.reminder;
  const std::chrono::sys_days day = *view.assessment.predicted;
  CalendarEvent event;
  event.uid = "reminder-" + std::to_string(r.ID) + "@velumo";
  event.start = base::CompactDateText(day);
  // The day after 9999-12-31 has no date text: such an event goes without its end and so
  // lasts its one day all the same.
  const std::chrono::sys_days next = day + std::chrono::days{1};
  if (base::HasFourDigitYear(next)) event.end = base::CompactDateText(next);
  event.summary = r.Title + " \u2013 " + view.vehicle_name;
  std::string& d = event.description;
  d = "Vehicle: " + view.vehicle_name;
  if (r.DueOdometer) d += "\ndue at " + FigureText(*r.DueOdometer) + " km";
  if (r.DueDate) d += "\ndue on " + *r.DueDate;
  d += "\ncurrent reading: " + FigureText(view.current_odometer) + " km";
  if (!r.Note.empty()) d += "\n" + r.Note;
  return event;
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
    if (!event.end.empty()) AppendContentLine(out, "DTEND;VALUE=DATE:" + event.end);
    AppendContentLine(out, "SUMMARY:" + EscapeCalendarText(event.summary));
    AppendContentLine(out, "DESCRIPTION:" + EscapeCalendarText(event.description));
    AppendContentLine(out, "END:VEVENT");
  }
  AppendContentLine(out, "END:VCALENDAR");
  return out;
}

}  // namespace handler
