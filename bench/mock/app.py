"""The generated application of the example shop with handlers for the two
operations the benchmark asks, answering what `tembro mock` answers for them.

The scaffold directory and the parent of the generated directory must be on
sys.path (run.sh puts them there)."""

import router_factory


def get_product():
    return {"sku": "", "title": "", "price": {"amount": 0, "currency": "EUR"}}


def create_order(*, body):
    return {"id": ""}


app = router_factory.create_app(
    handlers={"catalog_get_product": get_product, "orders_create_order": create_order}
)
