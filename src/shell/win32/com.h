// Small COM helpers of the Windows shell: an owning interface pointer and callback objects.
//
// Com<T> holds one reference and releases it when it goes; copies add a reference.
// iid_of<I>() is the interface id of I; each interface used with these helpers declares it once
// with QEL_COM_IID(I), which takes the id from the IID_<I> constant of the interface's header.
// Object<I...> is the reference counting and QueryInterface of an object of our own.
// handler<I>(fn) makes an object of the callback interface I (one Invoke method) whose Invoke
// calls fn with the same arguments and answers what fn answers.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

namespace qel::shell::win32 {

template <class I>
const IID& iid_of();

#define QEL_COM_IID(I)                        \
  template <>                                 \
  inline const IID& qel::shell::win32::iid_of<I>() { \
    return IID_##I;                           \
  }

template <class T>
class Com {
 public:
  Com() = default;
  Com(std::nullptr_t) {}
  // Takes over a reference the caller holds.
  static Com adopt(T* p) {
    Com c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static Com share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  Com(const Com& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Com(Com&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Com& operator=(Com o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Com() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: drops what it holds and answers the slot.
  T** put() {
    reset();
    return &p_;
  }
  // The interface U of the same object, or empty.
  template <class U>
  Com<U> as() const {
    Com<U> out;
    if (p_) p_->QueryInterface(iid_of<U>(), reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// COM interfaces have no virtual destructor: objects delete themselves in Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A reference-counted COM object of the interfaces I..., made with one reference (new), which
// deletes itself when the last one is released.
template <class First, class... Rest>
class Object : public First, public Rest... {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_of<First>()))
      *out = static_cast<First*>(this);
    else
      (void)((IsEqualIID(riid, iid_of<Rest>()) && (*out = static_cast<Rest*>(this))) || ...);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~Object() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

template <class I, class M = decltype(&I::Invoke)>
class Handler;

template <class I, class... A>
class Handler<I, HRESULT (I::*)(A...)> final : public Object<I> {
 public:
  explicit Handler(std::function<HRESULT(A...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return fn_ ? fn_(args...) : S_OK; }

 private:
  std::function<HRESULT(A...)> fn_;
};

#pragma GCC diagnostic pop

// A copy of `text` in memory the COM task allocator owns, as an out-string of an interface
// method is handed over (the receiver frees it with CoTaskMemFree); nullptr when out of memory.
inline LPWSTR co_string(std::wstring_view text) {
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!out) return nullptr;
  text.copy(out, text.size());
  out[text.size()] = L'\0';
  return out;
}

template <class I, class Fn>
Com<I> handler(Fn&& fn) {
  return Com<I>::adopt(new Handler<I>(std::forward<Fn>(fn)));
}

}  // namespace qel::shell::win32
