#pragma once
// The element-level view of an exchange file, for reports on what a file holds
// (which elements stand where, with their raw text). Whether a file is accepted is
// never decided here (that is ParseExchangeFile's verdict, given from the same
// reading); this only explains it.
#include <QByteArray>
#include <QList>
#include <QString>

namespace ondrevel {

struct RawElement {
  QString name;  // as written, with a namespace prefix if it has one
  QString text;  // the element's text content (CDATA included), unchanged
  int line = 0;
};

struct RawRegister {
  int line = 0;
  QList<RawElement> elements;  // direct child elements in document order
};

// Why a file gave no document to walk.
enum class ReadProblem {
  None,
  Unreadable,  // missing, not a file, or could not be read
  Empty,
  TooLarge,    // over kMaxExchangeFileSize
  Encoding,    // an encoding other than the GB family, UTF-8 and UTF-16, or bytes not in it
  Doctype,     // refused unread, as the import refuses it
  Limit,       // too many attributes, nodes or levels, or too long a name
  NotXml,      // not well-formed
};

struct ExchangeStructure {
  bool wellFormed = false;
  ReadProblem problem = ReadProblem::Unreadable;
  QString parseError;        // what was wrong when not well-formed
  int parseErrorLine = 0;
  QString rootName;
  QList<RawRegister> registers;     // root children named exactly "Register"
  QList<RawElement> otherElements;  // every other element child of the root
};

}  // namespace ondrevel
