// How a type describes its fields: once, in declaration order, in a static
// fields() function answering a tuple of field(key, &T::member). That one
// list drives every conversion a type takes part in:
//   - the JSON writer (fields/json_write.h): an object, keys in field order;
//   - the JSON reader (fields/json_read.h): from an object by key or from an
//     array in field order, with the per-field options below;
//   - the SQL binder and row reader (storage/row_mapping.h): one ":key"
//     parameter per field, and a row read by column name.
// A field is required unless marked:
//   .optional()   a missing key reads as the empty value; the array form
//                 still needs the element;
//   .defaulted()  a missing key or a missing trailing element reads as the
//                 empty value;
//   .or_key(k)    the key k is read as this field too (giving both is a
//                 duplicate of the field).
// The options matter to the JSON reader only; the writer and SQL use the key.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace quorvel {

enum class Presence { Required, Optional, Defaulted };

template <class C, class M>
struct Field {
    std::string_view name;
    M C::*member;
    Presence presence = Presence::Required;
    std::string_view alias = {};

    constexpr Field optional() const { return with(Presence::Optional, alias); }
    constexpr Field defaulted() const { return with(Presence::Defaulted, alias); }
    constexpr Field or_key(std::string_view key) const { return with(presence, key); }

  private:
    constexpr Field with(Presence p, std::string_view a) const {
        Field f = *this;
        f.presence = p;
        f.alias = a;
        return f;
    }
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member) {
    return {name, member};
}

template <class R>
concept Record = requires {
    R::fields();
};

// A record the JSON reader names in its messages ("struct ApiLatest").
template <class R>
concept NamedRecord = Record<R> && requires {
    { R::kName } -> std::convertible_to<std::string_view>;
};

template <Record R>
inline constexpr std::size_t field_count = std::tuple_size_v<decltype(R::fields())>;

namespace field_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace field_detail

template <class T>
inline constexpr bool is_optional_v = field_detail::is_optional<T>::value;

}  // namespace quorvel
