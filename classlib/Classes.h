// The class library's persistent and component classes, events, streams (memory, handle,
// file with ANSI and wide names and share modes) and string lists (8-bit and wide).
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <vector>

#include "classlib/SysUtils.h"
#include "classlib/System.h"

using TNotifyEvent = std::function<void(TObject* sender)>;

// An object that can copy another's state. The base Assign raises EConvertError
// "Cannot assign a <source class> to a <this class>".
class TPersistent : public TObject {
public:
  virtual void Assign(const TPersistent& source);

protected:
  // Called by the base Assign: copy this object into dest; the base raises the error above.
  virtual void AssignTo(TPersistent& dest) const;
};

// An object with a name that its owner frees: destroying a component destroys the components
// it owns (last inserted first) and removes it from its own owner's list.
class TComponent : public TPersistent {
public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Freeing a component with delete (through any pointer to it, also by its owner) first
  // runs BeforeDestruction on the whole object, then destroys it: a hook that must still see
  // the derived class (a form's OnDestroy handler) runs there. A component destroyed without
  // delete (one on the stack) runs no BeforeDestruction.
  static void operator delete(TComponent* component, std::destroying_delete_t);
  // The allocation paired with it, and the release of a component whose constructor threw.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory);
  virtual void BeforeDestruction() {}

  TComponent* Owner() const { return owner_; }
  const AnsiString& Name() const { return name_; }
  virtual void SetName(const AnsiString& name) { name_ = name; }
  int ComponentCount() const { return int(components_.size()); }
  TComponent* Components(int index) const { return components_.at(std::size_t(index)); }
  // The owned component of that name (case ignored), or null.
  TComponent* FindComponent(const AnsiString& name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  int Tag = 0;

private:
  TComponent* owner_ = nullptr;
  AnsiString name_;
  std::vector<TComponent*> components_;
};

// ---------------------------------------------------------------------------------------
// Streams

class EStreamError : public Exception {
public:
  using Exception::Exception;
};
class EFCreateError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// Origins of the 64-bit Seek.
enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };
constexpr TSeekOrigin soBeginning = TSeekOrigin::soBeginning;
constexpr TSeekOrigin soCurrent = TSeekOrigin::soCurrent;
constexpr TSeekOrigin soEnd = TSeekOrigin::soEnd;
// Origins of the 32-bit Seek.
constexpr Word soFromBeginning = 0;
constexpr Word soFromCurrent = 1;
constexpr Word soFromEnd = 2;

// File stream modes: one access mode or'ed with one share mode; fmCreate creates or truncates
// (open for reading and writing), with a share mode in its low byte when given.
constexpr Word fmOpenRead = 0x0000;
constexpr Word fmOpenWrite = 0x0001;
constexpr Word fmOpenReadWrite = 0x0002;
constexpr Word fmShareCompat = 0x0000;
constexpr Word fmShareExclusive = 0x0010;
constexpr Word fmShareDenyWrite = 0x0020;
constexpr Word fmShareDenyRead = 0x0030;
constexpr Word fmShareDenyNone = 0x0040;
constexpr Word fmCreate = 0xFF00;

class TStream : public TObject {
public:
  // Read and Write answer the bytes moved (fewer at the end of the data, or on a failure).
  virtual int Read(void* buffer, int count) = 0;
  virtual int Write(const void* buffer, int count) = 0;
  // Answer the new position.
  virtual int Seek(int offset, Word origin);
  virtual Int64 Seek(Int64 offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int newSize);
  virtual void SetSize(Int64 newSize);
  virtual Int64 GetSize();

  Int64 Position() { return Seek(Int64(0), soCurrent); }
  void SetPosition(Int64 position) { Seek(position, soBeginning); }
  Int64 Size() { return GetSize(); }

  // Exactly count bytes or EReadError "Stream read error" / EWriteError "Stream write error".
  // Counts above 2 GiB are moved in pieces.
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
  // Copies count bytes from source's position (count 0: all of source, from its start);
  // answers the bytes copied. Raises EReadError when the source ends early.
  Int64 CopyFrom(TStream* source, Int64 count);
};

// A stream over an open platform file handle (not closed by this class).
class THandleStream : public TStream {
public:
  explicit THandleStream(void* handle) : handle_(handle) {}
  void* Handle() const { return handle_; }

  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  using TStream::Seek;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  using TStream::SetSize;
  // Raises EStreamError when the file cannot be resized.
  void SetSize(Int64 newSize) override;
  Int64 GetSize() override;

protected:
  void* handle_;
};

// A file opened by name; raises EFCreateError 'Cannot create file "<name>". <reason>' or
// EFOpenError 'Cannot open file "<name>". <reason>'.
class TFileStream : public THandleStream {
public:
  TFileStream(const AnsiString& fileName, Word mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  const AnsiString& FileName() const { return fileName_; }

private:
  AnsiString fileName_;
};

// The same for a wide file name; the messages carry the name in the ANSI code page.
class TWideFileStream : public THandleStream {
public:
  TWideFileStream(const WideString& fileName, Word mode);
  ~TWideFileStream() override;
  TWideFileStream(const TWideFileStream&) = delete;
  TWideFileStream& operator=(const TWideFileStream&) = delete;
  const WideString& FileName() const { return fileName_; }

private:
  WideString fileName_;
};

// The platform CreateFile arguments of a stream mode (used by both file streams).
struct TFileModeArgs {
  unsigned access, share, disposition;
};
TFileModeArgs FileModeArgs(Word mode);

// Bytes in memory; grows as written. Memory() stays valid until the size changes.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  using TStream::Seek;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  using TStream::SetSize;
  void SetSize(Int64 newSize) override;
  Int64 GetSize() override { return size_; }

  void* Memory() { return data_; }
  const void* Memory() const { return data_; }
  void Clear();
  // Replace the contents (position 0 afterwards); the file errors are TFileStream's.
  void LoadFromStream(TStream* stream);
  void LoadFromFile(const AnsiString& fileName);
  void LoadFromFile(const WideString& fileName);
  void SaveToStream(TStream* stream);
  void SaveToFile(const AnsiString& fileName);
  void SaveToFile(const WideString& fileName);

private:
  void Reserve(Int64 capacity);

  Byte* data_ = nullptr;
  Int64 size_ = 0;
  Int64 capacity_ = 0;
  Int64 position_ = 0;
};

// ---------------------------------------------------------------------------------------
// String lists

class EStringListError : public Exception {
public:
  using Exception::Exception;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// A list of strings with an object pointer beside each (not owned). S is AnsiString or
// WideString. Indexes out of range raise EStringListError "List index out of bounds (<i>)".
template <typename S>
class TStringsOf : public TPersistent {
public:
  using CharT = typename S::value_type;

  virtual int Count() const = 0;
  virtual const S& Get(int index) const = 0;
  virtual void Put(int index, const S& value) = 0;
  virtual TObject* GetObject(int index) const = 0;
  virtual void PutObject(int index, TObject* object) = 0;
  virtual void Insert(int index, const S& value) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  // Answers the index of the new string.
  virtual int Add(const S& value) { Insert(Count(), value); return Count() - 1; }
  int AddObject(const S& value, TObject* object) { int i = Add(value); PutObject(i, object); return i; }
  // First index of the string (compared as CompareStrings does), or -1.
  virtual int IndexOf(const S& value) const;
  int IndexOfName(const S& name) const;
  int IndexOfObject(const TObject* object) const;
  const S& Strings(int index) const { return Get(index); }
  const S& operator[](int index) const { return Get(index); }
  TObject* Objects(int index) const { return GetObject(index); }
  void Exchange(int a, int b);
  void AddStrings(const TStringsOf& other);
  void Assign(const TPersistent& source) override;

  // The lines each followed by CR LF; SetText splits at CR LF, LF or CR.
  S Text() const;
  void SetText(const S& text);
  // "name=value" lines.
  S Names(int index) const;
  S Values(const S& name) const;
  void SetValue(const S& name, const S& value); // empty value deletes the line
  S CommaText() const;

  // Case flag of comparisons (off by default, as on Windows).
  bool CaseSensitive = false;
  virtual int CompareStrings(const S& a, const S& b) const;
};

class TStrings : public TStringsOf<AnsiString> {
public:
  // ANSI text, lines as SetText splits them; SaveToFile writes CR LF after each line.
  void LoadFromFile(const AnsiString& fileName);
  void SaveToFile(const AnsiString& fileName) const;
  void LoadFromStream(TStream* stream);
  void SaveToStream(TStream* stream) const;
};

class TWideStrings : public TStringsOf<WideString> {
public:
  // UTF-16LE with a byte-order mark, or without one: UTF-8 with its mark, else ANSI.
  // SaveToFile writes UTF-16LE with the mark.
  void LoadFromFile(const WideString& fileName);
  void SaveToFile(const WideString& fileName) const;
  void LoadFromStream(TStream* stream);
  void SaveToStream(TStream* stream) const;
};

// The list kept in a vector; optionally sorted (Add inserts in order, Find searches by halves).
template <typename S, typename Base>
class TStringListOf : public Base {
public:
  int Count() const override { return int(items_.size()); }
  const S& Get(int index) const override { return items_[Check(index)].text; }
  void Put(int index, const S& value) override;
  TObject* GetObject(int index) const override { return items_[Check(index)].object; }
  void PutObject(int index, TObject* object) override { items_[Check(index)].object = object; }
  void Insert(int index, const S& value) override;
  void Delete(int index) override;
  void Clear() override { items_.clear(); }
  int Add(const S& value) override;
  int IndexOf(const S& value) const override;
  // Sorted lists: whether the string is present, index := its position or where it belongs.
  virtual bool Find(const S& value, int& index) const;
  virtual void Sort();
  void CustomSort(const std::function<int(const TStringListOf& list, int a, int b)>& compare);
  void Capacity(int capacity) { items_.reserve(std::size_t(capacity)); }

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates = dupIgnore;

protected:
  struct Item {
    S text;
    TObject* object = nullptr;
  };
  std::size_t Check(int index) const;

  std::vector<Item> items_;
  bool sorted_ = false;
};

class TStringList : public TStringListOf<AnsiString, TStrings> {};
class TWideStringList : public TStringListOf<WideString, TWideStrings> {};

extern template class TStringsOf<AnsiString>;
extern template class TStringsOf<WideString>;
extern template class TStringListOf<AnsiString, TStrings>;
extern template class TStringListOf<WideString, TWideStrings>;
