#pragma once
#include <QString>
#include <stdexcept>

namespace ondrevel {

// A failure with a message meant for the user. Handlers catch it where the user's
// action began; the standard error box shows what no handler caught.
class OndrevelError : public std::runtime_error {
 public:
  explicit OndrevelError(const QString& message)
      : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

// The user-facing text of any exception.
QString messageOf(const std::exception& error);

// The system's own words for an errno value ("No space left on device").
QString systemReason(int error);

}  // namespace ondrevel
