#pragma once
#include <QDate>
#include <QDateTime>
#include <functional>

namespace ondrevel {

// "Today" and "now" in one place, so tests can fix the day.
QDateTime currentDateTime();
QDate today();
void setClockOverride(std::function<QDateTime()> clock);  // empty restores the system clock

}  // namespace ondrevel
