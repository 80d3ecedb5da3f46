// Where a writer puts its text, piece by piece: a string for a save, a fixed buffer in front of a
// file descriptor for a rescue that may allocate nothing.
#pragma once

#include <string>
#include <string_view>

class TextSink {
public:
  virtual void Append(std::string_view text) = 0;

protected:
  ~TextSink() = default;
};

class StringSink final : public TextSink {
public:
  void Append(std::string_view text) override { text_ += text; }
  std::string &text() { return text_; }

private:
  std::string text_;
};

// A whole file's text, written out on demand, so that a rescue streams it instead of building it.
class FileText {
public:
  virtual void WriteTo(TextSink &sink) const = 0;

protected:
  ~FileText() = default;
};

// A text that is at hand already.
class TextAtHand final : public FileText {
public:
  explicit TextAtHand(std::string_view text) : text_(text) {}
  void WriteTo(TextSink &sink) const override { sink.Append(text_); }

private:
  std::string_view text_;
};
