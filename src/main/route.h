// How one row of the command table is built: the command's name, its argument keys in reading
// order, and a function taking the application context and the arguments as typed values.
//
//   sync("set_autostart", keys("on"), [](AppContext&, bool on) { ... })
//   async("drive_list", keys(), [](AppContext&) { ... })
//
// The argument types come from the function's parameters (see main/args.h for the kinds);
// std::optional<T> reads an optional argument. A synchronous row runs on the main thread; an
// asynchronous row runs on the pool for blocking work, where only the context's any-thread
// members may be used, and may name a `finish` step that gets its value on the main loop.
#pragma once
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/app_context.h"
#include "main/args.h"

namespace qel::route {

using Answer = std::function<void(const CommandResult&)>;
using Run = std::function<void(std::shared_ptr<AppContext>, const json&, Answer)>;
using Finish = CommandResult (*)(AppContext&, ordered_json);

struct Route {
  std::string_view name;
  bool async = false;
  Run run;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class F>
struct fn_traits : fn_traits<decltype(&F::operator())> {};
template <class C, class R, class Ctx, class... A>
struct fn_traits<R (C::*)(Ctx, A...) const> {
  using args = std::tuple<std::decay_t<A>...>;
};

template <class T>
ArgResult<T> read_one(std::string_view command, const json& args, std::string_view key) {
  if constexpr (is_optional<T>::value)
    return read_optional_arg<typename T::value_type>(command, args, key);
  else
    return read_arg<T>(command, args, key);
}

// Reads every argument in order, stopping at the first error; then calls fn.
template <class Tuple, class F, size_t... I>
CommandResult read_and_call(std::string_view command, const std::array<std::string_view, sizeof...(I)>& keys,
                            const json& args, AppContext& ctx, const F& fn, std::index_sequence<I...>) {
  std::tuple<std::optional<std::tuple_element_t<I, Tuple>>...> values;
  std::string error;
  auto one = [&]<size_t J>(std::integral_constant<size_t, J>) {
    auto v = read_one<std::tuple_element_t<J, Tuple>>(command, args, keys[J]);
    if (!v) {
      error = v.error();
      return false;
    }
    std::get<J>(values) = std::move(*v);
    return true;
  };
  (void)one;  // a command without arguments reads nothing
  if (!(one(std::integral_constant<size_t, I>{}) && ...)) return std::unexpected(error);
  try {
    return fn(ctx, std::move(*std::get<I>(values))...);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

template <class F, size_t N>
std::function<CommandResult(AppContext&, const json&)> reader(std::string_view name,
                                                              std::array<std::string_view, N> keys, F fn) {
  using Tuple = typename fn_traits<F>::args;
  static_assert(std::tuple_size_v<Tuple> == N, "one key for every argument");
  return [name, keys, fn](AppContext& ctx, const json& args) {
    return read_and_call<Tuple>(name, keys, args, ctx, fn, std::make_index_sequence<N>{});
  };
}

// The argument keys of a row, in reading order.
template <class... S>
constexpr std::array<std::string_view, sizeof...(S)> keys(S... names) {
  return {std::string_view(names)...};
}

template <size_t N, class F>
Route sync(std::string_view name, std::array<std::string_view, N> arg_keys, F fn) {
  auto call = reader(name, arg_keys, fn);
  return {name, false, [call](std::shared_ptr<AppContext> ctx, const json& args, Answer answer) {
            answer(call(*ctx, args));
          }};
}

template <size_t N, class F>
Route async(std::string_view name, std::array<std::string_view, N> arg_keys, F fn, Finish finish = nullptr) {
  auto call = reader(name, arg_keys, fn);
  return {name, true, [call, finish](std::shared_ptr<AppContext> ctx, const json& args, Answer answer) {
            ctx->spawn_blocking([call, ctx, args] { return call(*ctx, args); },
                                [ctx, finish, answer](CommandResult r) {
                                  if (finish && r) r = finish(*ctx, std::move(*r));
                                  answer(r);
                                });
          }};
}

}  // namespace qel::route
