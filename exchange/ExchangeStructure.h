#pragma once
// The element-level view of an exchange file, for reports on what a file holds
// (which elements stand where, with their raw text). Whether a file is accepted is
// never decided here (that is ParseExchangeFile's verdict); this only explains it.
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

struct ExchangeStructure {
  bool wellFormed = false;
  bool doctype = false;      // refused unread, as the import refuses it
  QString parseError;        // the parser's first error when not well-formed
  int parseErrorLine = 0;
  QString rootName;
  QList<RawRegister> registers;     // root children named exactly "Register"
  QList<RawElement> otherElements;  // every other element child of the root
};

// Walks the document through the exchange reader's own safe parse, so a file is
// read under exactly the rules the import reads it by.
ExchangeStructure readExchangeStructure(const QByteArray& bytes);

}  // namespace ondrevel
