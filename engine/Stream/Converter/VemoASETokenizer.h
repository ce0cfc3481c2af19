// VemoASETokenizer: reads the keyword text of an ASE model in place, on the importers' bounded
// text cursor: keywords, the ends of their blocks, strings, words and numbers. Never reads
// outside the text; reaching its end raises the cursor's end-of-data signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "Core/VemoError.h"
#include "Stream/Converter/VemoTextCursor.h"

class VemoASETokenizer {
public:
    // A value the text cannot stand for: not a number where one must stand, or a whole number
    // beyond 32 bits (or, from the importer, a text it must not import). Unlike the end of the
    // text, which ends an import with what was read, it refuses the whole import, since reading
    // on would put numbers into the wrong places.
    struct Refusal : VemoError {
        explicit Refusal(const char* what)
            : VemoError(vrx_Err_BadFormat, 0, std::string("Bad ASE format: ") + what, __FILE__, __LINE__) {}
        Refusal(vrx_ErrorId id, std::string message) : VemoError(id, 0, std::move(message), __FILE__, __LINE__) {}
    };

    // What get_next_code found.
    enum Code { end_of_block = 0, keyword = 1, end_of_text = 2 };

    VemoASETokenizer(const char* begin, const char* end) : text(begin, end) {}

    // The next keyword of the current block (its name into name, has_block when a '{' follows
    // its separator directly, the cursor then on that brace), or the end of the current block.
    // Strings are passed over whole, so quoted '*', '{' and '}' carry no meaning. The outputs
    // change only when a keyword is found.
    Code get_next_code(std::string_view& name, bool& has_block) { return next_code<true>(name, has_block); }
    // As get_next_code, but the end of the text is the code end_of_text rather than a signal: for
    // the outermost level, where the end of the text is where every scan ends.
    Code get_next_code_or_end(std::string_view& name, bool& has_block) {
        return next_code<false>(name, has_block);
    }
    // Passes over what a keyword that nobody reads owns: its block when the brace follows it
    // directly, or else a block that opens later on the keyword's line (after values such as a
    // channel number), outside strings and before any further keyword or closing brace.
    void skip_unhandled(bool has_block);
    // From an opening quote: just past the closing one.
    void skip_string();
    // The rest of the current block, nested blocks and strings included, through its '}'.
    void skip_block();
    // Leaves the cursor on the next c (where it is when it stands on one).
    void move_to_char(char c);
    // Steps over one character.
    void step();

    // The next quoted text, wherever it starts; as a view, it lies in the text.
    std::string get_string();
    std::string_view get_string_view();
    // The next word after blanks, tabs and line ends.
    std::string_view get_keyword();
    // The next number: everything before it is passed over. An exponent belongs to it; a run
    // that holds no number, or one beyond the float range, reads as 0. A word that stands for
    // no number ("nan", "inf", "1.#QNAN") raises Refusal.
    float get_float();
    // As get_float, for a whole number; a value outside 32 bits raises Refusal.
    int32_t get_integer();

    // The plain whole number (digits only, at most nine of them) after blanks at the cursor,
    // which stays where it is; false when none stands there. For a count that only sizes room.
    bool peek_count(uint32_t& count) const;

    bool at_end() const { return text.at_end(); }
    const char* position() const { return text.position(); }
    // The characters from the cursor to the end of the text.
    size_t remaining() const { return size_t(text.end() - text.position()); }

private:
    // get_next_code, with the end of the text signalled or returned.
    template <bool signal_end>
    Code next_code(std::string_view& name, bool& has_block);
    // get_float past its quick path, apart so that the quick path stays small.
    [[gnu::noinline]] float get_general_float();
    // The run of characters of the next number.
    std::string_view get_number();

    VemoTextCursor text;
};
