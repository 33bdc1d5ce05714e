/*
 * Reads the current time from one replaceable clock, or the system's when none is set.
 */
#include "platform/Clock.h"

namespace ondrevel {
namespace {
std::function<QDateTime()>& clockOverride() {
  // Built on first call, so it is usable even during static initialization.
  static std::function<QDateTime()> clock;
  return clock;
}
}  // namespace

QDateTime currentDateTime() {
  return clockOverride() ? clockOverride()() : QDateTime::currentDateTime();
}
QDate today() { return currentDateTime().date(); }
void setClockOverride(std::function<QDateTime()> clock) { clockOverride() = std::move(clock); }

}  // namespace ondrevel
