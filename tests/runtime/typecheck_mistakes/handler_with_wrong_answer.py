from generated.orders.models.create_order_request import OrdersCreateOrderRequestBody
from generated.orders.routes.create_order import Handler


def create_order(*, body: OrdersCreateOrderRequestBody, **_: object) -> int:
    return len(body.lines)


handler: Handler = create_order  # expect: assignment
