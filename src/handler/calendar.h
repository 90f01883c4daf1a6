// The reminders' calendar feed (RFC 5545): an all-day event per reminder, in one VCALENDAR.
//
// Written by hand: the feed only ever writes a handful of properties, and the two rules a
// calendar app is strict about fit in a few lines each: TEXT values escape "\", ";", ","
// and line breaks, and content lines are folded at 75 octets, never inside a UTF-8
// sequence (a cut sequence shows as garbage or makes a strict parser drop the event).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "model/reminder.h"

namespace handler {

// One all-day event.
struct CalendarEvent {
  std::string uid;
  std::string start;  // "YYYYMMDD"
  // "YYYYMMDD", the day after the start (DTEND is exclusive); empty: no DTEND, which makes
  // an all-day event last its one day (used on 9999-12-31, whose next day has no date).
  std::string end;
  std::string summary;
  std::string description;
};

// The event of an open reminder on its predicted date (which it must have).
CalendarEvent ReminderEvent(const model::ReminderView& view);

// A TEXT value: "\" "\\", ";" "\;", "," "\,", a line break (LF, CRLF or CR) "\n"; the
// control characters that TEXT may not hold (U+0000 to U+001F but the tab, and U+007F)
// are left out.
std::string EscapeCalendarText(std::string_view text);

// Appends `line` with its CRLF, folded so that no line is longer than 75 octets (a folded
// line goes on after CRLF and one blank) and no UTF-8 sequence is cut.
void AppendContentLine(std::string& out, std::string_view line);

// The whole feed, CRLF line ends; `stamp` is the DTSTAMP of every event ("YYYYMMDDTHHMMSSZ").
std::string CalendarFeed(std::span<const CalendarEvent> events, std::string_view stamp);

}  // namespace handler
