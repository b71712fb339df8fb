"""Execution scope and the control-flow signals of running T-SQL."""


class Ctx:
    """Scope of running statements: a batch, a procedure body or an RPC statement."""

    def __init__(self, variables=None, inproc=False, proc="", depth=0):
        self.vars = variables if variables is not None else {}
        self.inproc = inproc      # DONEINPROC instead of DONE
        self.proc = proc          # procedure name shown in messages
        self.depth = depth
        self.error_seen = False
        self.try_depth = 0


class BatchAbort(Exception):
    """An error that ends the batch; its message has been sent."""


class ReturnSignal(Exception):
    def __init__(self, status):
        super().__init__(status)
        self.status = status


class LoopSignal(Exception):
    def __init__(self, kind):
        super().__init__(kind)
        self.kind = kind


class CaughtError(Exception):
    """An error inside BEGIN TRY: goes to the CATCH block instead of the client."""

    def __init__(self, error):
        super().__init__(error.message)
        self.error = error
