"""The generated application of the example shop with one handler, for
POST /orders; the handler answers what the hand-written endpoint answers.

The scaffold directory and the parent of the generated directory must be on
sys.path (serve.py puts them there)."""

import router_factory


async def create_order(*, body):
    return {
        "id": "order-1",
        "lines": [{"sku": line.sku, "quantity": line.quantity} for line in body.lines],
        "total": {"amount": 1999, "currency": "EUR"},
    }


app = router_factory.create_app(handlers={"orders_create_order": create_order})
