/*
 * Stores named fields, each with one type and a list of values, beside the `what` code. The typed
 * Add, Find and Replace methods only convert to and from Value; the rules on names, types and
 * indexes are kept in _Add() and _Find(). Failures come back as status codes and leave both the
 * message and the caller's variable unchanged.
 */
#include <Message.h>

BMessage::BMessage() : what(0) {}

BMessage::BMessage(uint32 what) : what(what) {}

// Copies member by member, so a pointer field in the copy holds the same address.
// BLooper::PostMessage() queues such a copy.
BMessage::BMessage(const BMessage& other) = default;

BMessage& BMessage::operator=(const BMessage& other) = default;

BMessage::~BMessage() = default;

// The first value fixes the field's type and later ones are appended. Adding int32 1 and then 2
// under one name puts them at indexes 0 and 1; a float under that name then gives B_BAD_TYPE.
status_t BMessage::_Add(const char* name, type_code type, const Value& value)
{
	if (name == NULL)
		return B_BAD_VALUE;
	auto found = fFields.find(name);
	if (found == fFields.end()) {
		fFields[name] = Field{type, {value}};
		return B_OK;
	}
	if (found->second.type != type)
		return B_BAD_TYPE;
	found->second.values.push_back(value);
	return B_OK;
}

// Checks name, type and index in that order, so a wrong type is reported even when the index is
// bad too. With two values stored, index 2 gives B_BAD_INDEX. The result points into the message's
// own storage.
const BMessage::Value* BMessage::_Find(const char* name, type_code type, int32 index,
	status_t* result) const
{
	// A null name counts as a missing field here, while _Add() answers B_BAD_VALUE.
	auto found = name != NULL ? fFields.find(name) : fFields.end();
	if (found == fFields.end()) {
		*result = B_NAME_NOT_FOUND;
		return nullptr;
	}
	if (found->second.type != type) {
		*result = B_BAD_TYPE;
		return nullptr;
	}
	if (index < 0 || index >= (int32)found->second.values.size()) {
		*result = B_BAD_INDEX;
		return nullptr;
	}
	*result = B_OK;
	return &found->second.values[index];
}

// Finds index 0 only: replacing leaves a field's later values alone and never creates a missing
// field.
BMessage::Value* BMessage::_FirstForReplace(const char* name, type_code type, status_t* result)
{
	return const_cast<Value*>(_Find(name, type, 0, result));
}

status_t BMessage::AddInt32(const char* name, int32 value)
{
	Value v;
	v.i = value;
	return _Add(name, B_INT32_TYPE, v);
}

status_t BMessage::AddFloat(const char* name, float value)
{
	Value v;
	v.f = value;
	return _Add(name, B_FLOAT_TYPE, v);
}

status_t BMessage::AddBool(const char* name, bool value)
{
	Value v;
	v.b = value;
	return _Add(name, B_BOOL_TYPE, v);
}

status_t BMessage::AddString(const char* name, const char* value)
{
	// Checked first because a string cannot be assigned from a null pointer.
	if (value == NULL)
		return B_BAD_VALUE;
	Value v;
	v.s = value;
	return _Add(name, B_STRING_TYPE, v);
}

status_t BMessage::AddPointer(const char* name, const void* value)
{
	Value v;
	v.p = value;
	return _Add(name, B_POINTER_TYPE, v);
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
	status_t result;
	const Value* v = _Find(name, B_INT32_TYPE, index, &result);
	// Callers may pass a null `value` to test only whether the entry exists.
	if (v != nullptr && value != NULL)
		*value = v->i;
	return result;
}

status_t BMessage::FindFloat(const char* name, int32 index, float* value) const
{
	status_t result;
	const Value* v = _Find(name, B_FLOAT_TYPE, index, &result);
	if (v != nullptr && value != NULL)
		*value = v->f;
	return result;
}

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const
{
	status_t result;
	const Value* v = _Find(name, B_BOOL_TYPE, index, &result);
	if (v != nullptr && value != NULL)
		*value = v->b;
	return result;
}

status_t BMessage::FindString(const char* name, int32 index, const char** value) const
{
	status_t result;
	const Value* v = _Find(name, B_STRING_TYPE, index, &result);
	// The text still belongs to the message, so it must not be freed or used after the message is
	// gone.
	if (v != nullptr && value != NULL)
		*value = v->s.c_str();
	return result;
}

status_t BMessage::FindPointer(const char* name, int32 index, void** value) const
{
	status_t result;
	const Value* v = _Find(name, B_POINTER_TYPE, index, &result);
	if (v != nullptr && value != NULL)
		*value = const_cast<void*>(v->p);
	return result;
}

// A missing field and one of another type both give the default.
int32 BMessage::GetInt32(const char* name, int32 defaultValue) const
{
	int32 value = defaultValue;
	return FindInt32(name, &value) == B_OK ? value : defaultValue;
}

float BMessage::GetFloat(const char* name, float defaultValue) const
{
	float value = defaultValue;
	return FindFloat(name, &value) == B_OK ? value : defaultValue;
}

status_t BMessage::ReplaceInt32(const char* name, int32 value)
{
	status_t result;
	if (Value* v = _FirstForReplace(name, B_INT32_TYPE, &result))
		v->i = value;
	return result;
}

status_t BMessage::ReplaceFloat(const char* name, float value)
{
	status_t result;
	if (Value* v = _FirstForReplace(name, B_FLOAT_TYPE, &result))
		v->f = value;
	return result;
}

status_t BMessage::ReplaceBool(const char* name, bool value)
{
	status_t result;
	if (Value* v = _FirstForReplace(name, B_BOOL_TYPE, &result))
		v->b = value;
	return result;
}

status_t BMessage::ReplaceString(const char* name, const char* value)
{
	// A null value is refused before the lookup, so it gives B_BAD_VALUE even for an unknown name.
	if (value == NULL)
		return B_BAD_VALUE;
	status_t result;
	if (Value* v = _FirstForReplace(name, B_STRING_TYPE, &result))
		v->s = value;
	return result;
}
