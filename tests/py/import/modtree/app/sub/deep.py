from .. import core
from ..util import helper
from . import sibling
from .sibling import S as S2
VAL = core.core_val + '+' + helper() + '+' + sibling.S + '+' + S2
