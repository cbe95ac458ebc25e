// Helpers the parts of the DB2 record set share (db2_recordset*.cpp, db2_parameter_*.cpp): the
// engine, and the casts the CLI's wide-character and integer attribute arguments need.
#pragma once

#include <cstdint>
#include <string>

#include "db2/db2_engine.h"

namespace {

inline db2_engine& engine() { return db2_engine::get_instance(); }

inline SQLWCHAR* wide_arg(const std::u16string& text) { return const_cast<SQLWCHAR*>(text.c_str()); }

inline SQLPOINTER int_attr(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(value)); }

}  // namespace
