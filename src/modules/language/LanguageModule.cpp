/*
 * Exports one static table of the language functions' addresses under an unmangled C name, to be
 * called through pointers.
 */
#include "modules/language/LanguageModule.h"

extern "C" __attribute__((visibility("default"))) const void* ombrel_language_table()
{
    static const ombrel::modules::LanguageModule table {
        .checkSpelling = ombrel::language::checkSpelling,
        .guesses = ombrel::language::guesses,
        .dominantLanguage = ombrel::language::dominantLanguage,
    };
    return &table;
}
