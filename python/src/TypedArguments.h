// Python objects that the module checks itself, each with the type that help() shows for it
// (the one the stub _addon_host.pyi gives), where a plain object would show "object".
#ifndef PYHOST_TYPED_ARGUMENTS_H
#define PYHOST_TYPED_ARGUMENTS_H

#include <pybind11/pybind11.h>

namespace pyhost {

// Every value is taken: the module's own checks give the messages.
inline bool takes_any(PyObject*)
{
	return true;
}

}  // namespace pyhost

// A py::object named `Type` whose signature in help() reads `text`.
#define PYHOST_TYPED_OBJECT(Type, text)                                                            \
	namespace pyhost {                                                                             \
	class Type : public pybind11::object {                                                         \
	public:                                                                                        \
		PYBIND11_OBJECT_DEFAULT(Type, object, takes_any)                                           \
	};                                                                                             \
	}                                                                                              \
	namespace pybind11::detail {                                                                   \
	template <>                                                                                    \
	struct handle_type_name<pyhost::Type> {                                                        \
		static constexpr auto name = const_name(text);                                             \
	};                                                                                             \
	}

PYHOST_TYPED_OBJECT(PathArg, "str | os.PathLike")
PYHOST_TYPED_OBJECT(OptionalPath, "str | os.PathLike | None")
PYHOST_TYPED_OBJECT(ImageArg, "numpy.ndarray")
PYHOST_TYPED_OBJECT(OptionalImage, "numpy.ndarray | None")
PYHOST_TYPED_OBJECT(SettingsArg, "Mapping[str, str | int | bool] | None")
PYHOST_TYPED_OBJECT(SettingValue, "str | int | bool")
PYHOST_TYPED_OBJECT(ClicksArg, "Iterable[tuple[float, float] | tuple[float, float, str]]")
PYHOST_TYPED_OBJECT(SelectionArg, "str | os.PathLike | numpy.ndarray | None")
PYHOST_TYPED_OBJECT(ProgressArg, "Callable[[float], object] | None")
PYHOST_TYPED_OBJECT(ChannelsArg, "str | None")
PYHOST_TYPED_OBJECT(InfoArg, "Mapping[str, object] | None")
PYHOST_TYPED_OBJECT(QualityArg, "int | None")
PYHOST_TYPED_OBJECT(ImageAndInfo, "tuple[numpy.ndarray, dict]")
PYHOST_TYPED_OBJECT(RecordList, "list[dict]")

#endif
