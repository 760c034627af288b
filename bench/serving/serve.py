"""Serves one of the two applications with uvicorn on 127.0.0.1.

usage: python3 serve.py {generated|hand_written} PORT [SCAFFOLD_DIR GENERATED_PARENT]
"""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here] + sys.argv[3:]

import uvicorn  # noqa: E402

module = __import__(f"{sys.argv[1]}_app")
uvicorn.run(
    module.app,
    host="127.0.0.1",
    port=int(sys.argv[2]),
    log_level="warning",
    access_log=False,
)
