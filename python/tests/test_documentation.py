"""Every public class, function and attribute says what it is."""
from __future__ import annotations

import importlib
import inspect
import pydoc

import pytest

import velnor
import velnor.__main__
import velnor.pandas


def public_objects():
    modules = [velnor, velnor.pandas]
    try:
        modules.append(importlib.import_module("velnor.dask"))
    except ImportError:
        pass
    for module in modules:
        yield module.__name__, module
        for name in module.__all__:
            obj = getattr(module, name)
            if inspect.isclass(obj) or callable(obj):
                yield f"{module.__name__}.{name}", obj
                if inspect.isclass(obj) and not issubclass(obj, velnor._types.Label):
                    for attr, value in vars(obj).items():
                        if not attr.startswith("_") and (callable(value) or
                                                         isinstance(value, property)):
                            yield f"{module.__name__}.{name}.{attr}", value
    yield "velnor.__main__.main", velnor.__main__.main


@pytest.mark.parametrize("name, obj", list(public_objects()), ids=lambda x: x
                         if isinstance(x, str) else "")
def test_public_object_has_a_docstring(name, obj):
    doc = inspect.getdoc(obj) or ""
    # pybind11's fallback for an undocumented property is its signature alone.
    assert len(doc) > 15 and not doc.startswith("(self"), name


def test_help_of_release_explains_the_attributes():
    text = pydoc.render_doc(velnor.Release, renderer=pydoc.plaintext)
    for phrase in ["to_dict", "Picture resolution tier", "Probability (0-1) of the content",
                   "character offsets into `input`", "== \"1080p\""]:
        assert phrase in text, phrase
