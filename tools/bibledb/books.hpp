/*
 * Links three spellings of one book in a compile-time table, so that code which meets a book under
 * its module name can store it under its id and its common name. A row's position matters as much
 * as its text: main.cpp uses the index as the book's slot in a collected text, and the index plus
 * one as its stored order. The views point at string literals and stay valid for the whole run.
 */
#pragma once
// The 66 books of the Protestant canon in canonical order: the name a SWORD module gives each
// book, its three-character USFM code (the book id of our databases) and its usual English name.
#include <array>
#include <string_view>

namespace bibledb {

struct BookName {
  // Matched exactly against the book part of an export key; an entry whose book equals no row here
  // is skipped.
  std::string_view sword;   // "I Samuel", "Revelation of John"
  // Keys the chapter grids and the Book rows, so two rows must not share one.
  std::string_view id;      // "1SA", "REV"
  std::string_view common;  // "1 Samuel", "Revelation"
};

// Fewer than 66 rows would still compile and leave empty names at the end. Moving a row changes
// its stored order: Genesis at index 0 gets 1, Revelation at index 65 gets 66.
inline constexpr std::array<BookName, 66> kBooks{{
    {"Genesis", "GEN", "Genesis"},
    {"Exodus", "EXO", "Exodus"},
    {"Leviticus", "LEV", "Leviticus"},
    {"Numbers", "NUM", "Numbers"},
    {"Deuteronomy", "DEU", "Deuteronomy"},
    {"Joshua", "JOS", "Joshua"},
    {"Judges", "JDG", "Judges"},
    {"Ruth", "RUT", "Ruth"},
    {"I Samuel", "1SA", "1 Samuel"},
    {"II Samuel", "2SA", "2 Samuel"},
    {"I Kings", "1KI", "1 Kings"},
    {"II Kings", "2KI", "2 Kings"},
    {"I Chronicles", "1CH", "1 Chronicles"},
    {"II Chronicles", "2CH", "2 Chronicles"},
    {"Ezra", "EZR", "Ezra"},
    {"Nehemiah", "NEH", "Nehemiah"},
    {"Esther", "EST", "Esther"},
    {"Job", "JOB", "Job"},
    {"Psalms", "PSA", "Psalms"},
    {"Proverbs", "PRO", "Proverbs"},
    {"Ecclesiastes", "ECC", "Ecclesiastes"},
    {"Song of Solomon", "SNG", "Song of Solomon"},
    {"Isaiah", "ISA", "Isaiah"},
    {"Jeremiah", "JER", "Jeremiah"},
    {"Lamentations", "LAM", "Lamentations"},
    {"Ezekiel", "EZK", "Ezekiel"},
    {"Daniel", "DAN", "Daniel"},
    {"Hosea", "HOS", "Hosea"},
    {"Joel", "JOL", "Joel"},
    {"Amos", "AMO", "Amos"},
    {"Obadiah", "OBA", "Obadiah"},
    {"Jonah", "JON", "Jonah"},
    {"Micah", "MIC", "Micah"},
    {"Nahum", "NAM", "Nahum"},
    {"Habakkuk", "HAB", "Habakkuk"},
    {"Zephaniah", "ZEP", "Zephaniah"},
    {"Haggai", "HAG", "Haggai"},
    {"Zechariah", "ZEC", "Zechariah"},
    {"Malachi", "MAL", "Malachi"},
    {"Matthew", "MAT", "Matthew"},
    {"Mark", "MRK", "Mark"},
    {"Luke", "LUK", "Luke"},
    {"John", "JHN", "John"},
    {"Acts", "ACT", "Acts"},
    {"Romans", "ROM", "Romans"},
    {"I Corinthians", "1CO", "1 Corinthians"},
    {"II Corinthians", "2CO", "2 Corinthians"},
    {"Galatians", "GAL", "Galatians"},
    {"Ephesians", "EPH", "Ephesians"},
    {"Philippians", "PHP", "Philippians"},
    {"Colossians", "COL", "Colossians"},
    {"I Thessalonians", "1TH", "1 Thessalonians"},
    {"II Thessalonians", "2TH", "2 Thessalonians"},
    {"I Timothy", "1TI", "1 Timothy"},
    {"II Timothy", "2TI", "2 Timothy"},
    {"Titus", "TIT", "Titus"},
    {"Philemon", "PHM", "Philemon"},
    {"Hebrews", "HEB", "Hebrews"},
    {"James", "JAS", "James"},
    {"I Peter", "1PE", "1 Peter"},
    {"II Peter", "2PE", "2 Peter"},
    {"I John", "1JN", "1 John"},
    {"II John", "2JN", "2 John"},
    {"III John", "3JN", "3 John"},
    {"Jude", "JUD", "Jude"},
    {"Revelation of John", "REV", "Revelation"},
}};

}  // namespace bibledb
