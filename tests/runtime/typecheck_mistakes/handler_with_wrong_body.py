from generated.orders.models.create_order_response import OrdersCreateOrderResponse
from generated.orders.models.get_order_request import OrdersGetOrderRequestPath
from generated.orders.routes.create_order import Handler


def create_order(*, body: OrdersGetOrderRequestPath, **_: object) -> OrdersCreateOrderResponse:
    return OrdersCreateOrderResponse(id=body.order_id)


handler: Handler = create_order  # expect: assignment
