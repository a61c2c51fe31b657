// Property values of the device registry: dictionaries, strings, numbers and booleans.
//
// Ownership follows one rule. A value that a call *creates* (the *_create calls, registry_matching,
// registry_entry_properties, registry_entry_property) or that value_retain returns is owned by the caller,
// who gives it back with value_release. A value that a *_get call answers is borrowed: it lives as long as
// the value it was taken from. The two booleans of boolean_value are constants that need no release.
//
// Every call accepts an absent value (nullptr) and a value of the wrong kind, and then answers the neutral
// result (absent, 0, false, the empty text). Values are not thread-safe: one thread uses the registry.
#pragma once

#include <cstddef>
#include <cstdint>

struct registry_value;
using value_ref = const registry_value*;

enum value_type {
    value_type_none,
    value_type_dictionary,
    value_type_string,
    value_type_number,
    value_type_boolean
};

value_type value_get_type(value_ref value);
value_ref value_retain(value_ref value);
void value_release(value_ref value);

// Dictionaries keep their entries in insertion order and yield them in that order.
value_ref dictionary_create_mutable();
std::size_t dictionary_get_count(value_ref dictionary);
value_ref dictionary_get_value(value_ref dictionary, value_ref key);
value_ref dictionary_get_value(value_ref dictionary, const char* key);
// Replaces the value of an existing key in place; only dictionaries made by dictionary_create_mutable
// can be changed. Both key and value are retained by the dictionary.
void dictionary_set_value(value_ref dictionary, value_ref key, value_ref value);
void dictionary_set_value(value_ref dictionary, const char* key, value_ref value);
using dictionary_applier = void (*)(value_ref key, value_ref value, void* context);
void dictionary_apply(value_ref dictionary, dictionary_applier applier, void* context);

// Strings hold UTF-8 text, the system's default encoding. Some strings keep their text in a form that
// must be converted first: string_get_cstring_ptr answers nullptr for them, string_get_cstring works.
value_ref string_create(const char* utf8);
const char* string_get_cstring_ptr(value_ref string);
// The length in bytes of the text that string_get_cstring_ptr answers, which may hold NUL bytes before its
// terminator; 0 where it answers nullptr.
std::size_t string_get_cstring_length(value_ref string);
// True when the string's maker knew its text to hold no control character (C0, DEL, C1) and no NUL, so
// that it can be printed as it is; false says nothing about the text.
bool string_is_printable(value_ref string);
// Copies the text and its terminator into buffer; false when it does not fit, and then the buffer holds
// as many whole characters as fit.
bool string_get_cstring(value_ref string, char* buffer, std::size_t size);
bool string_equal(value_ref a, value_ref b);
bool string_equal(value_ref a, const char* utf8);

// Numbers. number_get_int64 stores the value converted to a signed 64-bit integer and answers whether
// that conversion was exact: a fraction is cut off, an unsigned integer above the signed range keeps its
// two's-complement bits, a value beyond the range saturates.
value_ref number_create(std::int64_t number);
bool number_get_int64(value_ref number, std::int64_t* out);

value_ref boolean_value(bool b);
bool boolean_get_value(value_ref boolean);
