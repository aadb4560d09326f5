// A workbook's container as an .xlsx file has it: a zip file of parts (XML documents),
// each read with libzip from the file as it stands and streamed through expat, and the
// relationships that name one part from another. A part with a document type is refused
// (a workbook never has one, and so no entities of its own). Failures are ToolErrors (bad
// usage) that name the file and the part.
#pragma once

#include <expat.h>

#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace tool {

// The local part of a name as the package's parser gives it ("namespace|local").
std::string_view xml_local(const XML_Char* name);
// An attribute's value by its local name ("" when it is not there).
std::string_view xml_attribute(const XML_Char** attributes, std::string_view name);

// What a part's elements and text are told to, names without their namespace. What a
// handler throws stops the parse and is thrown again from parse().
struct XmlHandler {
  virtual ~XmlHandler() = default;
  virtual void start(std::string_view name, const XML_Char** attributes) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view) {}
};

class XlsxPackage {
 public:
  // The file open at `fd` (kept open: the package reads a descriptor of its own), named
  // `name` in messages.
  XlsxPackage(int fd, const std::string& name);
  ~XlsxPackage();
  XlsxPackage(const XlsxPackage&) = delete;
  XlsxPackage& operator=(const XlsxPackage&) = delete;

  bool has(const std::string& part) const;
  // Streams the part through expat to `handler`, in pieces.
  void parse(const std::string& part, XmlHandler& handler) const;

 private:
  std::string name_;
  struct zip* zip_ = nullptr;
};

// The place in the package of `target`, as a relationship of the part `from` names it
// (relative to that part's folder, or from the package's root with a leading "/").
std::string part_path(const std::string& from, std::string_view target);

// The relationships of a part: their ids, kinds (the last word of the type) and targets.
struct Relationships : XmlHandler {
  struct One {
    std::string id, kind, target;
  };
  std::vector<One> all;
  void start(std::string_view name, const XML_Char** attributes) override;
  void end(std::string_view) override {}
  // The first of that kind (and id, when one is given), or nullptr.
  const One* find(std::string_view kind, std::string_view id = {}) const;
};

// The relationships of `part` ("" for the package's own), none when it has no such part.
Relationships relationships_of(const XlsxPackage& package, const std::string& part);

}  // namespace tool
