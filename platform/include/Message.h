// A message: a code and a set of named, typed fields.
#ifndef _MESSAGE_H
#define _MESSAGE_H

#include <AppDefs.h>
#include <Point.h>
#include <Rect.h>
#include <TypeConstants.h>

#include <map>
#include <string>
#include <vector>

class _EXPORT BMessage {
public:
	uint32 what;

	BMessage();
	explicit BMessage(uint32 what);
	BMessage(const BMessage& other);
	BMessage& operator=(const BMessage& other);
	virtual ~BMessage();

	// Adding appends a value to the field `name`, creating it; a field keeps one type.
	status_t AddInt32(const char* name, int32 value);
	status_t AddFloat(const char* name, float value);
	status_t AddBool(const char* name, bool value);
	status_t AddString(const char* name, const char* value);
	status_t AddPointer(const char* name, const void* value);

	// Finding copies the value at `index` of the field; B_NAME_NOT_FOUND when there is no such
	// field, B_BAD_TYPE when it holds another type, B_BAD_INDEX past its last value.
	status_t FindInt32(const char* name, int32* value) const { return FindInt32(name, 0, value); }
	status_t FindInt32(const char* name, int32 index, int32* value) const;
	status_t FindFloat(const char* name, float* value) const { return FindFloat(name, 0, value); }
	status_t FindFloat(const char* name, int32 index, float* value) const;
	status_t FindBool(const char* name, bool* value) const { return FindBool(name, 0, value); }
	status_t FindBool(const char* name, int32 index, bool* value) const;
	status_t FindString(const char* name, const char** value) const
	{
		return FindString(name, 0, value);
	}
	status_t FindString(const char* name, int32 index, const char** value) const;
	status_t FindPointer(const char* name, void** value) const
	{
		return FindPointer(name, 0, value);
	}
	status_t FindPointer(const char* name, int32 index, void** value) const;

	// Convenience readers that return `defaultValue` when the field is missing.
	int32 GetInt32(const char* name, int32 defaultValue) const;
	float GetFloat(const char* name, float defaultValue) const;

	// Replacing overwrites the first value of an existing field of the same type.
	status_t ReplaceInt32(const char* name, int32 value);
	status_t ReplaceFloat(const char* name, float value);
	status_t ReplaceBool(const char* name, bool value);
	status_t ReplaceString(const char* name, const char* value);

	bool IsEmpty() const { return fFields.empty(); }
	int32 CountNames() const { return (int32)fFields.size(); }

private:
	struct Value {
		int32 i = 0;
		float f = 0;
		bool b = false;
		const void* p = nullptr;
		BPoint point;
		std::string s;
	};
	struct Field {
		type_code type;
		std::vector<Value> values;
	};

	status_t _Add(const char* name, type_code type, const Value& value);
	const Value* _Find(const char* name, type_code type, int32 index, status_t* result) const;
	Value* _FirstForReplace(const char* name, type_code type, status_t* result);

	std::map<std::string, Field> fFields;
};

#endif
