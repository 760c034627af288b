from generated.orders.models.create_order_response import OrdersCreateOrderResponse


def placed(number: int) -> OrdersCreateOrderResponse:
    return OrdersCreateOrderResponse(id=number)  # expect: arg-type
